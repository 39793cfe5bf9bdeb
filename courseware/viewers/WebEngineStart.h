#pragma once

// The web engine starts with the first thing of the viewer module that needs it (a web pane,
// a Flash movie's still), never with the module itself: its processes cost hundreds of
// megabytes and a second to start. Starting it also registers the program's own scheme and
// keeps WebRTC from reaching the network.

// Starts the engine in this process, once; later calls do nothing.
void StartWebEngine();
// Whether the engine has been started in this process.
bool WebEngineStarted();
