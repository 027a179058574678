#pragma once

#include "common/libraryloader.h"

#include <QtGlobal>

class Clock;

class PasswordStore;
class QWidget;
class ReportEngine;

// What the program and its module share: the interface number and the entry
// points, resolved by name (C linkage). Both are exported by
// module/exports.cpp. Raise the number whenever an entry point or a type
// passed through one (ReportEngine, PasswordStore, Clock) changes: a module of
// another interface is refused instead of being called.
inline constexpr int kProgramModuleInterface = 3;
inline constexpr LibraryInterface kProgramModule{"zelmora_module_interface",
                                                 kProgramModuleInterface};

// Makes the report view's browser engine as a child of parent.
using CreateReportEngineFunction = ReportEngine* (*)(QWidget* parent);
inline constexpr char kCreateReportEngineSymbol[] = "zelmora_create_report_engine";

// Makes the OS keyring's password store; each call waits at most timeLimitMs
// on clock (not owned; outlives the store).
using CreateKeyringStoreFunction = PasswordStore* (*)(qint64 timeLimitMs, const Clock* clock);
inline constexpr char kCreateKeyringStoreSymbol[] = "zelmora_create_keyring_store";
