/*
 * Every text the detector prints on its console, in one place: the gesture
 * notices and pose reports, the calibration's prompts and the distance
 * read-out. The detector prints these bytes; whatever reads its console (the
 * demo's monitor, tally and pictures) recognises them from here, so that a
 * reworded text changes both sides at once. Several texts end without a line
 * end, or with a blank after it: that is how the console has always looked,
 * and readers that split lines must allow for it.
 */
#ifndef TAVREL_KINECT_CONSOLE_TEXTS_H
#define TAVREL_KINECT_CONSOLE_TEXTS_H

namespace tavrel_kinect
{
namespace console_text
{

// ---- Gesture recognition ---------------------------------------------------
/** A hand touched the head: the arm's gesture state is cleared. */
constexpr char kCleanStateMachine[] = "Clean state machine \n";
/** The hands came together while the arm was disarmed: it is armed. */
constexpr char kHandsTogether[] = "HANDSTOGETHER \n ";
/** An armed arm touched the left shoulder: calibration mode. */
constexpr char kCalibrationEntered[] = "Usli u calib flag\n";
/** An armed arm touched the left elbow: followed by '1' (left hand on) or '0' (off), no line end. */
constexpr char kLeftHandSwitch[] = "LHAND ";
/** A pose report of the right hand: followed by the subject and a line end. */
constexpr char kRightHandReport[] = " RHANDP i ";
/** A pose report of the left hand: followed by the subject and a line end. */
constexpr char kLeftHandReport[] = " LHANDP i ";
/** The subject of the report of the two hands touching each other. */
constexpr char kHandsTogetherSubject[] = "LHAND";

// ---- Arm calibration -----------------------------------------------------
/** Printed at the calibration's first frame. */
constexpr char kCalibrationPrompt[] =
    "Kalibracija u toku,slijedite upute \nPostavite se paralelno sa senzorskim uredajem\nRasirite ruke\n";
/** Printed at the calibration frame that asks for the arms up. */
constexpr char kRaiseArmsPrompt[] = "Ispruzite ruke u zrak\n";
/** Printed at every calibration frame, after its prompt. */
constexpr char kCalibrationMeasurement[] = ".\n";

// ---- Distance mode ---------------------------------------------------------
/** printf format of a read-out: the hands' distance (metres) and the read-out's number from 1. */
constexpr char kDistanceReadout[] = "\t Distanca||%.02f|| |%d|\n";

}  // namespace console_text
}  // namespace tavrel_kinect

#endif  // TAVREL_KINECT_CONSOLE_TEXTS_H
