#pragma once

#include <functional>

class Dialogs;
class QWidget;

// Runs one handler. An exception that leaves it is shown in the error box
// titled with the application title (an exception of a foreign type with an
// empty message) and the program goes on: no exception crosses the event loop.
// Returns false when the handler ended with an exception.
bool RunGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& handler);
