// The function of the high rank that the low unit calls.
int call_high(int n) { return 2 * n; }
