#pragma once

// Settings of the process that must be made before the application object exists.
void PrepareProcess();

// The program's language, Qt's own texts in Chinese, the fonts and the icons.
void PrepareLook();

class MainWindow;

// After a login: sees to the library's indexes (IndexOnOpen), then shows the main window,
// whose status bar says what the user should know of them.
MainWindow* ShowMainWindow();

// Installs the real dialogs and platform, prepares the look, and shows the splash window,
// which hands over to the login window.
void StartProgram();
