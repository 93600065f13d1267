// pelotas: four balls, each moved by its own thread, bouncing in a white window.

#include "Ppal.h"
#include "platform/Application.h"
#include "platform/Exception.h"

using platform::Application;

int main() {
    try {
        Application.Initialize();
        Application.CreateForm(PpalFrm);
        Application.Run();
    } catch (const platform::Exception& E) {
        Application.ShowException(E);
        return 1; // a program that could not start must not report success
    }
    return 0;
}
