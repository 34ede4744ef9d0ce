// Program entry.
#include <cstdio>

int main() {
  std::puts(" WELCOME TO Quirvale !!  ");
  return 0;
}
