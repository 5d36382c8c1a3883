// The floor of a start: a static program that only exits. Whole runs of the tools are timed
// against it (see startup_bench).
int main() { return 0; }
