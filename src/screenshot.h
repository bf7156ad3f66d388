// F11: the frame just shown, written as the lowest free snapN.pcx.
#ifndef SCREENSHOT_H
#define SCREENSHOT_H

// Writes scr as snapN.pcx in the current directory in the interface palette,
// with a busy message on the screen; a picture that cannot be written is
// reported until a key is pressed.
void screen_shot();

#endif
