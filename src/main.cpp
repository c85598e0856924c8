#include <cstdio>

int main(int argc, char** argv)
{
    std::puts("Orvane");
    return 0;
}
