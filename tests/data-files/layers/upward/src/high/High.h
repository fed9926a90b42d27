/*
 * Declares the higher layer's function, which sources of both layers include.
 */
#pragma once
int high();
