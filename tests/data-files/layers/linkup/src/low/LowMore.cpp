// A second file of the lower layer: compiled in one batch with Low.cpp, its
// call to Low.cpp never reaches the link.
int lowTotal();
int lowTwice() { return lowTotal() * 2; }
