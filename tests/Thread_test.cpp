#include "platform/Thread.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using platform::NewThread;
using platform::TThread;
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
    TLateValue* Thread = NewThread<TLateValue>(Log);
    Thread->WaitFor();
    EXPECT_EQ(Log.SeenInExecute, 42);
    Thread->Free();
}

TEST(Thread, RunsUntilTerminatedAndWaitForReturnsAfterTheEnd) {
    TLog Log;
    TUntilTerminated* Thread = NewThread<TUntilTerminated>(Log);
    ASSERT_TRUE(WaitUntil([&] { return Log.Began.load(); }));
    EXPECT_FALSE(Thread->Terminated());
    EXPECT_FALSE(Log.Ended);
    Thread->Terminate();
    EXPECT_TRUE(Thread->Terminated());
    Thread->WaitFor();
    EXPECT_TRUE(Log.Ended);
    EXPECT_FALSE(Log.Destroyed);
    Thread->Free();
    EXPECT_TRUE(Log.Destroyed);
}

// Under AddressSanitizer, touching the thread after its run has ended would be caught if the
// release came with the end of the run rather than with the wait.
TEST(Thread, AutomaticReleaseComesWithTheWaitNotBefore) {
    TLog Log;
    TUntilTerminated* Thread = NewThread<TUntilTerminated>(Log);
    Thread->SetFreeOnTerminate(true);
    Thread->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return Log.Ended.load(); }));
    EXPECT_TRUE(Thread->Terminated());
    EXPECT_FALSE(Log.Destroyed);
    Thread->WaitFor();
    EXPECT_TRUE(Log.Destroyed);
}

TEST(Thread, MisuseIsAClearError) {
    TLog Log;
    TUntilTerminated* Thread = NewThread<TUntilTerminated>(Log);
    Thread->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return Log.Ended.load(); }));
    Thread->Terminate(); // after the run, before the wait: harmless
    Thread->WaitFor();
    EXPECT_THROW(Thread->WaitFor(), std::logic_error);
    EXPECT_THROW(Thread->Terminate(), std::logic_error);
    Thread->Free();
}

// A thread that waits for itself from inside its run.
class TSelfWaiting : public TThread {
protected:
    void Execute() override { WaitFor(); }
};

TEST(Thread, WaitingForItselfIsAClearError) {
    TSelfWaiting* Thread = NewThread<TSelfWaiting>();
    Thread->WaitFor();
    ASSERT_TRUE(Thread->FatalException());
    EXPECT_THROW(std::rethrow_exception(Thread->FatalException()), std::logic_error);
    Thread->Free();
}

TEST(Thread, AnExceptionEndsOnlyTheRun) {
    TThrowing* Thread = NewThread<TThrowing>();
    Thread->WaitFor();
    ASSERT_TRUE(Thread->FatalException());
    EXPECT_THROW(std::rethrow_exception(Thread->FatalException()), std::runtime_error);
    Thread->Free();
}

TEST(ThreadDeathTest, DestroyingAThreadNobodyWaitedForAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TLog Log;
            NewThread<TUntilTerminated>(Log)->Free();
        },
        "destroyed before anyone waited");
}
