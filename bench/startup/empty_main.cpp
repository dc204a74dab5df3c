// An empty `main` linked as the window is: the same shared libraries and link options, none of our code.
// Its way from exec to `main` is the floor for the window's.
int main() {
  return 0;
}
