// Declares a function of the higher layer itself and calls it: no include
// points up, but the link does.
int highCount();
int lowTotal() { return highCount() + 1; }
