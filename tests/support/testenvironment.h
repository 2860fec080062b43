#pragma once

#include <QString>

// Every test program runs in a home of its own. Before main, and so before the application
// object reads anything, the test environment points HOME and the XDG user folders (data,
// config, cache, state, runtime) at a fresh folder of this process, and removes that folder
// when the program ends. The user's settings, documents and track library are then never read
// or written by a test, however many tests run at once. A test that needs a particular home
// still sets its own over this one.
//
// quintrel_add_test links it into every test program; nothing needs to call it.
namespace TestEnvironment {

// The private home of this process, without a trailing separator.
QString home();

} // namespace TestEnvironment
