// The screensaver front end's entry point.
int main(int, char**) { return 0; }
