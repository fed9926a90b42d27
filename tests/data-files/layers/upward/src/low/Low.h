/*
 * Declares the lower layer's function, which the higher layer calls.
 */
#pragma once
int low();
