// One half of two units that call each other: the layer check must refuse them.
int cycle_b(int n);

int cycle_a(int n) { return n > 0 ? cycle_b(n - 1) : 0; }
