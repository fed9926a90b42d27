// The higher layer may call down.
int lowTotal();
int highCount() { return 2; }
int highTotal() { return lowTotal() * 2; }
