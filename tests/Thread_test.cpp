#include "platform/framework/Thread.h"

#include "Helpers.h"
#include "platform/os/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

using platform::NewThread;
using platform::TThread;
using platform::TThreadPtr;
using testing_support::WaitUntil;

namespace {

// What a thread under test tells the test, kept outside it so that it outlives a released one.
struct TLog {
    std::atomic<bool> Began{false};
    std::atomic<bool> Ended{false};
    std::atomic<bool> Destroyed{false};
    std::atomic<int> SeenInExecute{-1};
};

// Its constructor gives a thread started too early the chance to run before it has finished.
class TLateValue : public TThread {
public:
    explicit TLateValue(TLog& Log) : m_log(Log) {
        WaitUntil([&] { return m_log.Began.load(); }, std::chrono::milliseconds(50));
        m_value = 42;
    }

protected:
    void Execute() override {
        m_log.Began = true;
        m_log.SeenInExecute = m_value;
    }

private:
    TLog& m_log;
    int m_value = 0;
};

class TUntilTerminated : public TThread {
public:
    explicit TUntilTerminated(TLog& Log) : m_log(Log) {}
    ~TUntilTerminated() override { m_log.Destroyed = true; }

protected:
    void Execute() override {
        m_log.Began = true;
        while (!Terminated())
            platform::Sleep(1);
        m_log.Ended = true;
    }

private:
    TLog& m_log;
};

class TThrowing : public TThread {
protected:
    void Execute() override { throw std::runtime_error("boom"); }
};

} // namespace

TEST(Thread, StartsOnlyOnceConstructionIsComplete) {
    TLog Log;
    const TThreadPtr<TLateValue> Thread = NewThread<TLateValue>(Log);
    Thread->WaitFor();
    EXPECT_EQ(Log.SeenInExecute, 42);
}

TEST(Thread, RunsUntilTerminatedAndWaitForReturnsAfterTheEnd) {
    TLog Log;
    TThreadPtr<TUntilTerminated> Thread = NewThread<TUntilTerminated>(Log);
    ASSERT_TRUE(WaitUntil([&] { return Log.Began.load(); }));
    EXPECT_FALSE(Thread->Terminated());
    EXPECT_FALSE(Log.Ended);
    Thread->Terminate();
    EXPECT_TRUE(Thread->Terminated());
    Thread->WaitFor();
    EXPECT_TRUE(Log.Ended);
    EXPECT_FALSE(Log.Destroyed);
    Thread.Reset();
    EXPECT_TRUE(Log.Destroyed);
}

// Under AddressSanitizer, touching the thread after its run has ended would be caught if the
// release came with the end of the run rather than with the wait.
TEST(Thread, AutomaticReleaseComesWithTheWaitNotBefore) {
    TLog Log;
    const TThreadPtr<TUntilTerminated> Thread = NewThread<TUntilTerminated>(Log);
    Thread->SetFreeOnTerminate(true);
    Thread->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return Log.Ended.load(); }));
    EXPECT_TRUE(Thread->Terminated());
    EXPECT_FALSE(Log.Destroyed);
    Thread->WaitFor();
    EXPECT_TRUE(Log.Destroyed);
    EXPECT_FALSE(Thread) << "the wait that released it empties its holder";
}

// The same misuse, of a thread its holder still has and of one its wait released; the holder
// is moved first, as an array of workers is filled, so that the release empties the new one.
TEST(Thread, MisuseIsAClearError) {
    for (const bool FreeOnTerminate : {false, true}) {
        SCOPED_TRACE(FreeOnTerminate ? "released by its wait" : "kept by its holder");
        TLog Log;
        TThreadPtr<TUntilTerminated> First = NewThread<TUntilTerminated>(Log);
        First->SetFreeOnTerminate(FreeOnTerminate);
        TThreadPtr<TUntilTerminated> Thread;
        Thread = std::move(First);
        EXPECT_THROW(First->Terminate(), std::logic_error) << "a holder moved from is empty";
        Thread->Terminate();
        ASSERT_TRUE(WaitUntil([&] { return Log.Ended.load(); }));
        Thread->Terminate(); // after the run, before the wait: harmless
        Thread->WaitFor();
        EXPECT_EQ(Log.Destroyed.load(), FreeOnTerminate);
        EXPECT_THROW(Thread->WaitFor(), std::logic_error);
        EXPECT_THROW(Thread->Terminate(), std::logic_error);
    }
}

// A thread that waits for itself from inside its run.
class TSelfWaiting : public TThread {
protected:
    void Execute() override { WaitFor(); }
};

// What a thread that ends on an exception says on standard error: one line.
template <class T> std::string SaidByARunThatThrows() {
    testing::internal::CaptureStderr();
    NewThread<T>()->WaitFor();
    return testing::internal::GetCapturedStderr();
}

TEST(Thread, WaitingForItselfIsAClearError) {
    const std::string Said = SaidByARunThatThrows<TSelfWaiting>();
    EXPECT_TRUE(Said.ends_with(": a thread stopped on an error: a thread cannot wait for itself\n"))
        << Said;
}

// The process goes on, and the error is not lost: the line goes where the program's errors go.
TEST(Thread, AnExceptionEndsOnlyTheRunAndIsSaid) {
    const std::string Said = SaidByARunThatThrows<TThrowing>();
    EXPECT_EQ(Said, platform::ProgramName() + ": a thread stopped on an error: boom\n");
}

TEST(ThreadDeathTest, DestroyingAThreadNobodyWaitedForAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TLog Log;
            const TThreadPtr<TUntilTerminated> Thread = NewThread<TUntilTerminated>(Log);
        },
        "destroyed before anyone waited");
}
