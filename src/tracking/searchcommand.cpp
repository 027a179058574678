/*
 * Gives TForm1 its Button1Click member, whose body does nothing.
 */
#include "shell/tform1.h"

void TForm1::Button1Click() {}
