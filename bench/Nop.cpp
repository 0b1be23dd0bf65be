// The trivial child: what starting any program costs, next to what the archiver does.
int wmain() { return 0; }
