/*
 * Gives the one SessionWatch, built on first use, through which a refused session is signalled.
 */
#include "core/SessionWatch.h"

SessionWatch* SessionWatch::instance()
{
    static SessionWatch watch;
    return &watch;
}
