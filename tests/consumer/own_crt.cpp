// The consumer's own console, unrelated to quinvel's.
int consumer_crt_columns() { return 80; }
