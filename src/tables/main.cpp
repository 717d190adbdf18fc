#include "tables/write_tables.h"

int main() { write_tables(); }
