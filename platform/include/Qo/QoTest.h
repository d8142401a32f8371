#ifndef QO_TEST_H
#define QO_TEST_H
#include <Qo/QoException.h>
#endif
