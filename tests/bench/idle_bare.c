/* The peer of IDLE.EXE: a host program that does nothing. */
int main(void) { return 0; }
