// The other half of two units that call each other.
int cycle_a(int n);

int cycle_b(int n) { return n > 0 ? cycle_a(n - 1) : 1; }
