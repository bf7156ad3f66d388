// A header of a unit that is not on the map: the layer check must refuse it.
#ifndef STRAY_H
#define STRAY_H
#endif
