#include "catalogue/catalogue.h"

int main() { catforge::CATFORGE(); }
