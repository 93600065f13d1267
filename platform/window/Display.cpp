#include "Display.h"

#include "Words.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/os/Say.h"
#include "platform/os/StopSignals.h"
#include "platform/os/System.h"
#include "platform/os/Wait.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <optional>

namespace platform {

TDisplay::TDisplay(std::unique_ptr<TEdge> Edge, TMemoryLeft MemoryLeft)
    : m_edge(std::move(Edge)), m_memoryLeft(std::move(MemoryLeft)) {
}

TDisplay::~TDisplay() = default;

void TDisplay::AddWindow(TForm& Form, const std::vector<TImage>& Icons) {
    if (m_window)
        throw Exception("a program has one window");
    std::unique_ptr<TEdgeWindow> Window = m_edge->MakeWindow(Form, Icons);
    // The paint box has its pixels already; the rest of the first frames are yet to be made.
    const TPaintBox& PaintBox = Form.ClientPaintBox();
    m_held = {std::uint64_t(PaintBox.Width()) * std::uint64_t(PaintBox.Height()) * 4, 0, 0};
    MakeRoom(Window->Size());
    m_frames.emplace(Form.ClientPaintBox(), Window->FramePeriod());
    m_form = &Form;
    m_paintBox = &Form.ClientPaintBox();
    m_size = m_said = Window->Size();
    m_window = std::move(Window);
}

void TDisplay::Run(TStopSignals& Signals) {
    if (!m_window)
        return;
    m_window->Show();
    const TEdgeWindow::TSink Sink = [this](const TWindowEvent& Event) { OnEvent(Event); };
    enum : unsigned { kStop = 1, kDrawn = 2 };
    const TWaitHandle Raised[] = {Signals.Descriptor(), m_frames->WakeDescriptor()};
    while (true) {
        // What has come, all of it, before anything is shown: a burst of resizes is one.
        m_window->Dispatch(Sink);
        if (m_end == TEnd::kDestroyed)
            // The same orderly end as a close, and a word about why.
            Say("the window was destroyed by another program");
        if (m_end != TEnd::kNotYet)
            return;
        Settle();
        const auto Now = TFrames::TClock::now();
        PresentIfDue(Now);
        if (m_window->Flush())
            continue;
        // While frames run, what the display sends waits for the next one (a frame's time at
        // most): the word that it has read the last frame would wake the loop a second time
        // each frame, for nothing.
        const int Timeout = m_frames->MillisecondsToFrame(Now);
        const std::optional<unsigned> Woke =
            WaitForAny(m_edge->Handle(), Timeout < 0, Raised, Timeout);
        if (!Woke)
            throw Exception(LoopFailed(LastSystemError()));
        // A stop signal ends the loop as the close button does.
        if ((*Woke & kStop) && Signals.Take())
            return;
        if (*Woke & kDrawn)
            m_frames->OnWake();
    }
}

void TDisplay::OnEvent(const TWindowEvent& Event) {
    using K = TWindowEvent::TKind;
    switch (Event.Kind) {
    // The first end is the one: a close and then a destroy in one turn is a close.
    case K::kClosed:
        if (m_end == TEnd::kNotYet)
            m_end = TEnd::kClosed;
        break;
    case K::kDestroyed:
        if (m_end == TEnd::kNotYet)
            m_end = TEnd::kDestroyed;
        break;
    case K::kResized:
        m_said = {Event.Width, Event.Height, Event.Scale};
        break;
    case K::kExposed:
        m_whole = true;
        break;
    case K::kShown:
        Visible(true);
        break;
    case K::kHidden:
        Visible(false);
        break;
    case K::kTick:
        Settle();
        PresentIfDue(TFrames::TClock::now());
        break;
    }
}

void TDisplay::Visible(bool Now) {
    if (Now == m_visible)
        return;
    m_visible = Now;
    if (Now) {
        m_frames->OnShow();
        m_whole = true;
    } else {
        m_frames->OnHide();
    }
}

void TDisplay::MakeRoom(const TWindowSize& Size) {
    const TFrameBytes Next = FramesOf(Size.Width, Size.Height, Size.Scale, m_staged);
    if (!RoomFor(Growth(m_held, Next), m_memoryLeft()))
        throw Exception(NotEnoughMemory(Size.Width, Size.Height));
    m_held = Next;
}

void TDisplay::Settle() {
    if (m_said != m_size) {
        MakeRoom(m_said);
        m_size = m_said;
        // A huge paint box takes seconds to make and fill: the program's own work.
        const TStopSignals::TBusy Working;
        m_form->FollowWindow(m_size.Width, m_size.Height, m_size.Scale);
        m_whole = true;
    }
    if (m_whole && m_visible) {
        m_whole = false;
        Present(true);
    }
}

void TDisplay::PresentIfDue(TFrames::TClock::time_point Now) {
    if (m_frames->Due(Now))
        Present(false);
}

void TDisplay::Present(bool Whole) {
    // The memory left was asked before, but what the system gives may still fall short (an
    // address-space limit, another program's use meanwhile): said the same way.
    try {
        PresentFrame(Whole);
    } catch (const std::bad_alloc&) {
        throw Exception(NotEnoughMemory(m_size.Width, m_size.Height));
    }
}

void TDisplay::PresentFrame(bool Whole) {
    // The display may still be reading the last frame: this waits for it, without the lock.
    TFrameBuffer* const Buffer = m_window->Buffer(m_size.Width, m_size.Height);
    if (!Buffer) {
        if (!Whole) {
            std::scoped_lock Lock(m_paintBox->Canvas); // Took writes what the drawing reads
            m_frames->Took(false);
        }
        return;
    }
    const int K = m_size.Scale;
    // From here to the put, the frame is laid out by the program alone, which may take
    // seconds for a huge window: no wait on the display.
    std::optional<TStopSignals::TBusy> Working(std::in_place);
    // Where the display has the paint box's own layout, what changed is copied straight into
    // the buffer; otherwise into a copy of the paint box, laid out as the display's pixels
    // after the lock is let go.
    const bool Direct = Buffer->Format.Native() && K == 1;
    m_staged = !Direct;
    if (!Direct) {
        // Made before the lock is taken, with the paint box's rows: only this thread changes
        // the paint box's size.
        const std::size_t Size = m_paintBox->Surface().Pitch() * std::size_t(m_paintBox->Height());
        if (m_stage.size() != Size) {
            m_stage = std::vector<std::uint32_t>(); // a smaller one gives the memory back
            m_stage.resize(Size);
        }
    }
    // What the copy really holds, now that it is known whether there is one.
    m_held.Stage = m_stage.size() * sizeof(std::uint32_t);
    const auto [Changed, Shown] = CopyOut(*Buffer, Whole, Direct);
    if (!Direct)
        for (const TRect& Rect : Changed.Rects())
            WriteScaled(m_stage.data(), m_paintBox->Surface().Pitch(), Rect, K, Buffer->Format,
                        Buffer->Pixels, Buffer->Pitch);
    std::array<TRect, TDamage::kCapacity + 2> Puts;
    std::size_t Count = 0;
    for (const TRect& R : Changed.Rects())
        Puts[Count++] = {K * R.Left, K * R.Top, K * R.Right, K * R.Bottom};
    if (Whole) {
        // What lies past the last whole block (a window of a size that is no multiple of the
        // scale), or past the paint box, in the paint box's colour.
        const std::uint32_t Fill = ToPixel(m_paintBox->Color());
        const TRect Strips[2] = {{K * Shown.Right, 0, Buffer->Width, Buffer->Height},
                                 {0, K * Shown.Bottom, K * Shown.Right, Buffer->Height}};
        for (const TRect& Strip : Strips)
            if (!Strip.Empty()) {
                FillPixels(Strip, Fill, Buffer->Format, Buffer->Pixels, Buffer->Pitch);
                Puts[Count++] = Strip;
            }
    }
    Working.reset();
    if (Count > 0)
        m_window->Put(std::span(Puts.data(), Count));
}

TDisplay::TTaken TDisplay::CopyOut(const TFrameBuffer& Buffer, bool Whole, bool Direct) {
    // Taking what changed and copying it out is all that happens under the lock.
    std::scoped_lock Lock(m_paintBox->Canvas);
    TSurface& Surface = m_paintBox->Surface();
    // The buffer may have another size than the paint box, whose resize the display has not
    // said yet: only what lies inside both is shown.
    const int K = m_size.Scale;
    const TRect Shown = {0, 0, std::min(Surface.Width(), Buffer.Width / K),
                         std::min(Surface.Height(), Buffer.Height / K)};
    const TDamage Changed = Surface.TakeDamage(Shown, Whole);
    if (!Whole)
        m_frames->Took(!Changed.Empty());
    for (const TRect& Rect : Changed.Rects())
        if (Direct)
            WriteScaled(Surface.Row(0), Surface.Pitch(), Rect, 1, Buffer.Format, Buffer.Pixels,
                        Buffer.Pitch);
        else
            Surface.CopyOut(Rect, m_stage.data());
    return {Changed, Shown};
}

} // namespace platform
