#pragma once

// Settings of the process that must be made before the application object exists.
void PrepareProcess();

// Installs the real dialogs and platform, the fonts and icons, and shows the splash window,
// which hands over to the login window.
void StartProgram();
