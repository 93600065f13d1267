// pelotas: four balls, each moved by its own thread, bouncing in a white window.

#include "Ppal.h"
#include "platform/framework/Application.h"

#include <exception>

using platform::Application;

int main() {
    try {
        Application.Initialize();
        Application.CreateForm(PpalFrm);
        Application.Run();
    } catch (const std::exception& E) {
        // The platform's own failures, and any other (no memory, no thread) that reaches here:
        // the user is told, and a program that failed must not report success.
        Application.ShowException(E);
        return 1;
    }
    return 0;
}
