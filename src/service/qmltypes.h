#pragma once

// Makes the application's classes known to QML (module Torvak 1.0) and registers the names of
// the value types that travel through queued signals, queued calls by name and QML properties.
// Runs once on the GUI thread, before any QML engine exists and before the model thread starts.
void registerQmlTypes();
