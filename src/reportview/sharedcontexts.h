#pragma once

// The graphics context the report view's engine shares its pictures through.
// Qt makes it when the application object is built if Qt::AA_ShareOpenGLContexts
// is set then, which loads a graphics driver (tens of MiB) into a window that
// draws no OpenGL at all. The program makes it here instead, on the window's
// thread, before the engine's libraries are loaded, and sets the attribute
// then: nothing in the window uses a context before the engine does.
// Does nothing when one exists already.
void PrepareSharedContexts();
