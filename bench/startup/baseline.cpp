// The baseline of bench_startup: a C++ program that prints one line to
// standard error, as tarvelo's first line goes there.
#include <iostream>

int main() { std::cerr << "[Hiba]\n"; }
