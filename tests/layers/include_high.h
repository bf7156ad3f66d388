// A header of the high rank.
#ifndef INCLUDE_HIGH_H
#define INCLUDE_HIGH_H

#define INCLUDE_HIGH 2

#endif
