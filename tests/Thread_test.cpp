#include "platform/framework/Thread.h"

#include "Helpers.h"
#include "platform/os/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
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
    TThreadPtr<TLateValue> Thread = NewThread<TLateValue>(Log);
    Thread.WaitFor();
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
    Thread.WaitFor();
    EXPECT_TRUE(Log.Ended);
    EXPECT_FALSE(Log.Destroyed);
    EXPECT_TRUE(Thread) << "a thread not marked FreeOnTerminate stays with its holder";
    Thread.Reset();
    EXPECT_TRUE(Log.Destroyed);
}

// Under AddressSanitizer, touching the thread after its run has ended would be caught if the
// release came with the end of the run rather than with the wait.
TEST(Thread, AutomaticReleaseComesWithTheWaitNotBefore) {
    TLog Log;
    TThreadPtr<TUntilTerminated> Thread = NewThread<TUntilTerminated>(Log);
    Thread->SetFreeOnTerminate(true);
    Thread->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return Log.Ended.load(); }));
    EXPECT_TRUE(Thread->Terminated());
    EXPECT_FALSE(Log.Destroyed);
    Thread.WaitFor();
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
        EXPECT_THROW(First.WaitFor(), std::logic_error) << "a holder moved from is empty";
        Thread->Terminate();
        ASSERT_TRUE(WaitUntil([&] { return Log.Ended.load(); }));
        Thread->Terminate(); // after the run, before the wait: harmless
        Thread.WaitFor();
        EXPECT_EQ(Log.Destroyed.load(), FreeOnTerminate);
        EXPECT_EQ(bool(Thread), !FreeOnTerminate);
        EXPECT_THROW(Thread.WaitFor(), std::logic_error);
        EXPECT_THROW(Thread->Terminate(), std::logic_error);
        EXPECT_EQ(Log.Destroyed.load(), FreeOnTerminate) << "a refused call releases nothing";
    }
}

TEST(Thread, AnEmptyHolderRefusesEveryCallButLettingGo) {
    TThreadPtr<TUntilTerminated> Thread;
    EXPECT_FALSE(Thread);
    EXPECT_EQ(Thread.Get(), nullptr);
    EXPECT_THROW(Thread->Terminate(), std::logic_error);
    EXPECT_THROW(Thread->Terminated(), std::logic_error);
    EXPECT_THROW(Thread.WaitFor(), std::logic_error);
    Thread.Reset();
    EXPECT_FALSE(Thread);
}

// The process goes on, and the error is not lost: the line goes where the program's errors go.
TEST(Thread, AnExceptionEndsOnlyTheRunAndIsSaid) {
    testing::internal::CaptureStderr();
    NewThread<TThrowing>().WaitFor();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              platform::ProgramName() + ": a thread stopped on an error: boom\n");
}

namespace {

// A thread that waits for itself, through its own holder, which the test hands it once the
// holder has it.
class TSelfWaiting : public TThread {
public:
    explicit TSelfWaiting(std::future<TThreadPtr<TSelfWaiting>*> Holder)
        : m_holder(std::move(Holder)) {}

protected:
    void Execute() override { m_holder.get()->WaitFor(); }

private:
    std::future<TThreadPtr<TSelfWaiting>*> m_holder;
};

} // namespace

TEST(Thread, WaitingForItselfIsAClearError) {
    testing::internal::CaptureStderr();
    std::promise<TThreadPtr<TSelfWaiting>*> Handed;
    TThreadPtr<TSelfWaiting> Thread = NewThread<TSelfWaiting>(Handed.get_future());
    Handed.set_value(&Thread);
    Thread.WaitFor();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              platform::ProgramName() +
                  ": a thread stopped on an error: a thread cannot wait for itself\n");
}

namespace {

// Says so on standard error when its own part is destroyed: that must not happen while it runs.
class TSaysItsEnd : public TUntilTerminated {
public:
    using TUntilTerminated::TUntilTerminated;
    ~TSaysItsEnd() override { std::fputs("the thread's own part was destroyed\n", stderr); }
};

} // namespace

// Every way a holder lets go of a thread nobody waited for: the program aborts with its line
// before the thread's own destructor has said anything.
TEST(ThreadDeathTest, LettingGoOfAThreadNobodyWaitedForAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using THolder = TThreadPtr<TUntilTerminated>;
    const struct {
        const char* Name;
        void (*LetGo)(THolder& Thread, TLog& Log);
    } Cases[] = {
        {"goes out of scope", [](THolder&, TLog&) {}},
        {"reset", [](THolder& Thread, TLog&) { Thread.Reset(); }},
        {"assigned an empty holder", [](THolder& Thread, TLog&) { Thread = THolder(); }},
        {"assigned another thread",
         [](THolder& Thread, TLog& Log) { Thread = NewThread<TUntilTerminated>(Log); }},
    };
    // The line first, on a stderr that had nothing before it.
    std::string Said = "^";
    Said += platform::ProgramName() + ": a thread was destroyed before anyone waited for it\n";
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_DEATH(
            {
                TLog Log;
                THolder Thread = NewThread<TSaysItsEnd>(Log);
                Case.LetGo(Thread, Log);
            },
            Said);
    }
}
