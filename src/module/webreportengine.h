#pragma once

class QWidget;
class ReportEngine;

// The report view's engine on Qt WebEngine, a child of parent.
ReportEngine* CreateWebReportEngine(QWidget* parent);
