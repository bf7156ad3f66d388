// F11: the frame just shown, written as the lowest free snapN.pcx.
#ifndef SCREENSHOT_H
#define SCREENSHOT_H

void screen_shot();

#endif
