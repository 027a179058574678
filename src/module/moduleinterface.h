#pragma once

#include "common/libraryloader.h"

#include <QtGlobal>

class QWidget;
class ReportEngine;

// What the program and its module share: the interface number and the entry
// points, resolved by name (C linkage). Both are exported by
// module/exports.cpp. Raise the number whenever an entry point or a type
// passed through one (ReportEngine) changes: a module of
// another interface is refused instead of being called.
inline constexpr int kProgramModuleInterface = 4;
inline constexpr LibraryInterface kProgramModule{"zelmora_module_interface",
                                                 kProgramModuleInterface};

// Makes the report view's browser engine as a child of parent.
using CreateReportEngineFunction = ReportEngine* (*)(QWidget* parent);
inline constexpr char kCreateReportEngineSymbol[] = "zelmora_create_report_engine";
