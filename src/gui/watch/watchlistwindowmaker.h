#pragma once

#include <QString>

#include <memory>

class WatchList;
class WatchListView;

// The list window over list's model, its state kept in stateFile, each of
// its commands run by list inside the error guard.
std::unique_ptr<WatchListView> MakeWatchListWindow(WatchList& list, const QString& stateFile);
