/*
 * Routes event changes into regenerate(), which leaves the milestone list untouched.
 */
#include "logdata/racemilestonegenerator.h"

RaceMilestoneGenerator::RaceMilestoneGenerator(QObject *parent) : QObject(parent) {}

void RaceMilestoneGenerator::eventPointsChanged()
{
    regenerate();
}

void RaceMilestoneGenerator::regenerate() {}
