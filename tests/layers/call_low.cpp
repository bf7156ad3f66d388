// A unit of the low rank that calls a function of the high rank, declared
// here so that only the link shows it: the layer check must refuse the call.
int call_high(int n);

int call_low(int n) { return call_high(n) + 1; }
