#pragma once

// Makes Qt's accessibility bridge at start, so that a tray program that shows no window for hours
// is still on the accessibility bus for a screen reader, whether the bus came up before the
// program or comes up later. Call once, after the QApplication exists and before any window.
//
// Thread: main thread.
namespace AccessibilityBridge {
void start();
}
