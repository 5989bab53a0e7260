// The parent's own program named hello.
int main() {
    return 0;
}
