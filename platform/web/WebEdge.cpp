#include "Web.h"

#include "Flags.h"
#include "platform/draw/Image.h"
#include "platform/framework/Forms.h"
#include "platform/window/FrameMemory.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// What the page and the loop share, reached by the calls the page makes: made once and never
// destroyed, for the page may still call in as the program ends.
struct TPage {
    std::mutex Lock;
    std::condition_variable Read; // the browser's thread has done with the last frame
    int Flag = -1;                // raised while events wait to be dispatched
    bool Open = false;            // a window is there to take events
    std::vector<TWindowEvent> Events;
    // The frame handed to the browser's thread, as it reads it: the pixels' address, bytes a
    // row, width, height, the number of rectangles, then each as left, top, right, bottom.
    bool Pending = false;
    std::vector<std::int32_t> Frame;
    // The tab is hidden: the browser's thread draws no frame, so none is handed over.
    bool Hidden = false;
    // A dialog's answer.
    bool Answered = false;
};

TPage& Page() {
    static TPage* const Shared = new TPage;
    return *Shared;
}

// ImageData's bytes, red first, as the paint box's 32-bit pixels are read on a little-endian
// machine; every pixel opaque.
TPixelFormat CanvasFormat() {
    TPixelFormat Format;
    Format.Red = 0xFF;
    Format.Green = 0xFF00;
    Format.Blue = 0xFF0000;
    Format.Opaque = 0xFF000000;
    return Format;
}

class TWebWindow : public TEdgeWindow {
public:
    TWebWindow(TForm& Form, const std::vector<TImage>& Icons) {
        // The page's icon: the largest drawn, as the browser scales it down for its tab.
        const TImage* Icon = Icons.empty() ? nullptr : &Icons.back();
        const double Ratio = MAIN_THREAD_EM_ASM_DOUBLE(
            { return Module.pelotasMakeWindow(UTF8ToString($0), $1, $2, $3, $4, $5, $6, $7); },
            Form.Caption().c_str(), Form.Left(), Form.Top(), Form.ClientWidth(),
            Form.ClientHeight(), Icon ? Icon->Pixels.data() : nullptr, Icon ? Icon->Width : 0,
            int(Form.Color()));
        // The canvas's pixels are the screen's: a whole block of them for each of the form's,
        // as many as the ratio's whole part.
        const int Scale = std::max(1, int(std::floor(Ratio)));
        m_made = {int(std::lround(Form.ClientWidth() * Ratio)),
                  int(std::lround(Form.ClientHeight() * Ratio)), Scale};
        TPage& P = Page();
        std::scoped_lock Hold(P.Lock);
        P.Open = true;
        P.Events.clear();
        P.Pending = false;
    }

    ~TWebWindow() override {
        TPage& P = Page();
        {
            std::scoped_lock Hold(P.Lock);
            P.Open = false;
            P.Pending = false;
        }
        MAIN_THREAD_EM_ASM({ Module.pelotasWindowGone(); });
    }

    TWindowSize Size() const override { return m_made; }

    void Show() override {
        MAIN_THREAD_EM_ASM({ Module.pelotasShowWindow(); });
    }

    void Dispatch(const TSink& Sink) override {
        TPage& P = Page();
        std::vector<TWindowEvent> Came;
        {
            std::scoped_lock Hold(P.Lock);
            Came.swap(P.Events);
            web::Lower(P.Flag);
        }
        for (const TWindowEvent& Event : Came)
            Sink(Event);
    }

    TFrameBuffer* Buffer(int Width, int Height) override {
        if (Width <= 0 || Height <= 0)
            return nullptr;
        // The browser's thread reads the last frame at its next refresh, or lets it go when
        // the tab is hidden; a hidden tab is handed no frame, though the loop has not yet
        // been told.
        TPage& P = Page();
        {
            std::unique_lock Hold(P.Lock);
            P.Read.wait(Hold, [&] { return !P.Pending || P.Hidden; });
            if (P.Hidden)
                return nullptr;
        }
        const std::size_t Pitch = std::size_t(Width) * 4;
        m_buffer = {m_memory.Reserve(Pitch * std::size_t(Height)), Pitch, Width, Height,
                    CanvasFormat()};
        return &m_buffer;
    }

    void Put(std::span<const TRect> Rects) override {
        TPage& P = Page();
        {
            std::scoped_lock Hold(P.Lock);
            P.Frame = {std::int32_t(reinterpret_cast<std::uintptr_t>(m_buffer.Pixels)),
                       std::int32_t(m_buffer.Pitch), m_buffer.Width, m_buffer.Height,
                       std::int32_t(Rects.size())};
            for (const TRect& R : Rects)
                P.Frame.insert(P.Frame.end(), {R.Left, R.Top, R.Right, R.Bottom});
            P.Pending = true;
        }
        MAIN_THREAD_ASYNC_EM_ASM({ Module.pelotasFrameDue(); });
    }

    bool Flush() override { return web::Raised(Page().Flag); }

private:
    TWindowSize m_made;
    TFrameMemory m_memory;
    TFrameBuffer m_buffer;
};

class TWebEdge : public TEdge {
public:
    TWebEdge() {
        TPage& P = Page();
        std::scoped_lock Hold(P.Lock);
        if (P.Flag < 0)
            P.Flag = web::NewFlag();
    }

    std::unique_ptr<TEdgeWindow> MakeWindow(TForm& Form,
                                            const std::vector<TImage>& Icons) override {
        return std::make_unique<TWebWindow>(Form, Icons);
    }

    TWaitHandle Handle() const override { return Page().Flag; }
};

} // namespace

std::unique_ptr<TEdge> OpenWeb() {
    return std::make_unique<TWebEdge>();
}

void ShowWebMessageBox(const std::string& Title, const std::string& Message) {
    TPage& P = Page();
    {
        std::scoped_lock Hold(P.Lock);
        P.Answered = false;
    }
    MAIN_THREAD_EM_ASM({ Module.pelotasShowDialog(UTF8ToString($0), UTF8ToString($1)); },
                       Title.c_str(), Message.c_str());
    std::unique_lock Hold(P.Lock);
    P.Read.wait(Hold, [&] { return P.Answered; });
}

} // namespace platform

// What the page calls, on the browser's thread. Each takes the lock only for as long as it
// copies a few values: that thread must not wait.
extern "C" {

// Kind as TWindowEvent::TKind counts them; a hidden tab also lets go of the frame it has not
// drawn, for it will not draw it (the loop shows all of it again once the tab is shown).
EMSCRIPTEN_KEEPALIVE void pelotas_event(int Kind, int Width, int Height, int Scale) {
    using K = platform::TWindowEvent::TKind;
    platform::TPage& P = platform::Page();
    {
        std::scoped_lock Hold(P.Lock);
        if (!P.Open)
            return;
        P.Events.push_back({K(Kind), Width, Height, Scale});
        if (K(Kind) == K::kHidden || K(Kind) == K::kShown)
            P.Hidden = K(Kind) == K::kHidden;
        if (K(Kind) == K::kHidden || K(Kind) == K::kClosed)
            P.Pending = false;
    }
    P.Read.notify_all();
    platform::web::Raise(P.Flag);
}

// The frame to draw at this refresh, or null: it stays the page's until pelotas_frame_done.
EMSCRIPTEN_KEEPALIVE const std::int32_t* pelotas_frame() {
    platform::TPage& P = platform::Page();
    std::scoped_lock Hold(P.Lock);
    return P.Pending ? P.Frame.data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE void pelotas_frame_done() {
    platform::TPage& P = platform::Page();
    {
        std::scoped_lock Hold(P.Lock);
        P.Pending = false;
    }
    P.Read.notify_all();
}

EMSCRIPTEN_KEEPALIVE void pelotas_answered() {
    platform::TPage& P = platform::Page();
    {
        std::scoped_lock Hold(P.Lock);
        P.Answered = true;
    }
    P.Read.notify_all();
}
}
