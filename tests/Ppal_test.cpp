#include "Ppal.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include "platform/framework/Exception.h"
#include "platform/resources/Layout.h"
#include "platform/resources/Resources.h"

#include <ctime>
#include <future>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using platform::TFormPtr;
using testing_support::LetWorkersRun;
using testing_support::Snapshot;
using testing_support::StateOf;
using testing_support::TBallState;
using testing_support::WaitUntil;

namespace {

// A main form made as the application makes it, without a window.
TFormPtr<TPpalFrm> MakeForm() {
    return TFormPtr<TPpalFrm>(new TPpalFrm());
}

// The four balls as FormCreate draws them, read before any has taken a step.
std::vector<TBallState> FirstBalls() {
    TFormPtr<TPpalFrm> Form = MakeForm();
    std::vector<TBallState> Balls;
    std::scoped_lock Lock(Form->PaintBox.Canvas);
    Form->AfterConstruction();
    for (const platform::TThreadPtr<THebraPelota>& Worker : *Form->Workers)
        Balls.push_back(StateOf(Worker->GetBall()));
    return Balls;
}

} // namespace

// What the layout says is read in the layout's own tests; here the form takes each of it.
TEST(MainForm, IsBuiltFromItsLayout) {
    const platform::TFormLayout Layout =
        platform::ParseFormLayout(platform::FindResource("TPPALFRM"), "TPPALFRM");
    ASSERT_EQ(Layout.PaintBoxes.size(), 1u);
    TFormPtr<TPpalFrm> Form = MakeForm();
    EXPECT_EQ(Form->Name(), Layout.Name);
    EXPECT_EQ(Form->Caption(), Layout.Caption);
    EXPECT_EQ(Form->Left(), Layout.Left);
    EXPECT_EQ(Form->Top(), Layout.Top);
    EXPECT_EQ(Form->Color(), Layout.Color);
    EXPECT_EQ(&Form->PaintBox, &Form->ClientPaintBox());
    EXPECT_EQ(Form->PaintBox.Name(), Layout.PaintBoxes[0].Name);
    EXPECT_EQ(Form->PaintBox.Width(), Layout.ClientWidth);
    EXPECT_EQ(Form->PaintBox.Height(), Layout.ClientHeight);
    EXPECT_EQ(Form->PaintBox.Color(), Layout.PaintBoxes[0].Color);
    EXPECT_EQ(Form->Workers, nullptr) << "no worker before the create event";
    Form->SetClientSize(200, 100);
    EXPECT_EQ(Form->PaintBox.Width(), 200);
    EXPECT_EQ(Form->PaintBox.Height(), 100);
}

TEST(MainForm, RunsFourBallsFromCreateToDestroy) {
    TFormPtr<TPpalFrm> Form = MakeForm();
    Form->AfterConstruction();
    ASSERT_NE(Form->Workers, nullptr);
    for (const platform::TThreadPtr<THebraPelota>& Worker : *Form->Workers)
        ASSERT_TRUE(Worker);
    const auto Blank = Snapshot(Form->PaintBox);
    EXPECT_TRUE(WaitUntil([&] { return Snapshot(Form->PaintBox) != Blank; }));
    Form.reset();
}

TEST(MainForm, TheSameSecondAndSizeGiveTheSameFourBalls) {
    std::vector<TBallState> First, Second;
    for (int Attempt = 0; Attempt < 5; ++Attempt) {
        const std::time_t Before = std::time(nullptr);
        First = FirstBalls();
        Second = FirstBalls();
        if (std::time(nullptr) == Before)
            break; // both forms seeded with the same second
    }
    EXPECT_EQ(First, Second);
    ASSERT_EQ(First.size(), 4u) << "four balls";
    EXPECT_FALSE(First[0] == First[1] && First[1] == First[2] && First[2] == First[3])
        << "the four balls come from one sequence, not four equal seeds";
}

namespace {

// A ball worker whose release waits at a gate the test opens. A destroy event that has released
// one worker can go no further until then, so every worker is still there to be looked at.
class TGatedPelota : public THebraPelota {
public:
    TGatedPelota(platform::TPaintBox& PaintBox, std::shared_future<void> Gate)
        : THebraPelota(PaintBox), m_gate(std::move(Gate)) {}

protected:
    ~TGatedPelota() override { m_gate.wait(); }

private:
    std::shared_future<void> m_gate;
};

} // namespace

// A destroy event that waited for worker 0 before asking the others to stop would stay at the
// gate with the others never asked.
TEST(MainForm, DestroyAsksEveryWorkerToStopBeforeWaitingAndNothingDrawsAfter) {
    TFormPtr<TPpalFrm> Form = MakeForm();
    std::promise<void> Opened;
    const std::shared_future<void> Gate = Opened.get_future().share();
    Form->Workers =
        std::make_unique<std::array<platform::TThreadPtr<THebraPelota>, TPpalFrm::kBallCount>>();
    std::vector<const THebraPelota*> Workers;
    for (platform::TThreadPtr<THebraPelota>& Worker : *Form->Workers) {
        Worker = platform::NewThread<TGatedPelota>(Form->PaintBox, Gate);
        Workers.push_back(Worker.Get());
    }

    std::thread Destroyer([&] { Form->FormDestroy(Form.get()); });
    const bool AllAsked = WaitUntil([&] {
        for (const THebraPelota* Worker : Workers)
            if (!Worker->Terminated())
                return false;
        return true;
    });
    Opened.set_value();
    Destroyer.join();
    EXPECT_TRUE(AllAsked);
    EXPECT_EQ(Form->Workers, nullptr) << "the array is released";

    const auto Drawn = Snapshot(Form->PaintBox);
    LetWorkersRun(20);
    EXPECT_EQ(Snapshot(Form->PaintBox), Drawn);
}

namespace {

// A form class of the test's own, built from the main form's layout.
class TTestForm : public platform::TForm {
public:
    TTestForm(std::string_view ClassName, std::initializer_list<platform::TEventHandler> Handlers)
        : TForm("TPPALFRM", ClassName, Handlers) {}
};

} // namespace

// The layout names the class it describes and the handlers of its events: a form of another
// class, or one without a handler the layout names, is refused rather than run without balls.
TEST(Form, ALayoutItsClassCannotServeIsAClearError) {
    const auto Nothing = [](platform::TComponent*) {};
    const auto Refused = [](auto Make, const char* Message) {
        try {
            Make();
            ADD_FAILURE() << "no error: " << Message;
        } catch (const platform::Exception& E) {
            EXPECT_NE(std::string(E.what()).find(Message), std::string::npos) << E.what();
        }
    };
    EXPECT_EQ(TTestForm("TPpalFrm", {{"FormCreate", Nothing}, {"FormDestroy", Nothing}}).Name(),
              "PpalFrm");
    Refused(
        [&] {
            TTestForm("TOtherFrm", {{"FormCreate", Nothing}, {"FormDestroy", Nothing}});
        },
        "describes a TPpalFrm, not a TOtherFrm");
    Refused(
        [&] {
            TTestForm("TPpalFrm", {{"FormCreate", Nothing}});
        },
        "TPpalFrm has no event handler FormDestroy");
    Refused(
        [&] {
            TTestForm("TPpalFrm", {{"Formcreate", Nothing}, {"FormDestroy", Nothing}});
        },
        "TPpalFrm has no event handler FormCreate");
}
