/*
 * The demo's one reader of the detector's console: what a line of it says,
 * recognised by the detector's own texts (tavrel_kinect/console_texts.h).
 * The tally, the run recorder and the pictures ask it instead of matching
 * the texts themselves.
 */
#ifndef TAVREL_KINECT_DEMO_CONSOLE_FACTS_H
#define TAVREL_KINECT_DEMO_CONSOLE_FACTS_H

#include <string>

namespace tavrel_kinect_demo
{

/** What one console line says; a line can hold several texts (the left hand's switch has no line end). */
struct ConsoleFacts
{
  bool cleanStateMachine = false;   ///< a hand at the head cleared a gesture state
  bool handsTogether = false;       ///< the HANDSTOGETHER notice: an arm was armed
  bool calibrationEntered = false;  ///< a gesture switched into calibration
  bool calibrationPrompt = false;   ///< the first line of the calibration's opening prompt
  bool calibrationPromptGoesOn = false;  ///< a later line of the calibration's opening prompt
  bool raiseArmsPrompt = false;     ///< the calibration asks for the arms up
  bool calibrationMeasurement = false;  ///< a calibration frame's "." line
  bool poseReport = false;          ///< a pose report of either hand, the hands' own included
  bool jointReport = false;         ///< a pose report of a joint or the head (not of the hands touching)
  bool handsTogetherReport = false; ///< the pose report of the two hands touching each other
  std::string reportSubject;        ///< what a pose report names after the hand, trimmed ("HEAD", ...)
  bool leftHandSwitchStarts = false;  ///< the line starts with the left hand's switch
  int leftHandOn = 0;               ///< switches of the left hand on in the line
  int leftHandOff = 0;              ///< switches of the left hand off in the line
  bool readout = false;             ///< a distance read-out's text, readable or not
  bool readoutParsed = false;       ///< ... and its distance and number were read
  double readoutMetres = 0.0;       ///< the read-out's distance (as printed, to 0.01 m)
  int readoutNumber = 0;            ///< the read-out's number in its distance mode, from 1

  /** Whether the line moves the detector's mode: armed, calibration or the left hand switched. */
  bool switchesMode() const { return handsTogether || calibrationEntered || leftHandSwitchStarts; }
  /** Whether the line belongs to calibration: entered, prompted or measured. */
  bool belongsToCalibration() const { return calibrationEntered || calibrationPrompt || calibrationMeasurement; }
};

/** @p line without the blanks and tabs at its ends, tabs inside as blanks. */
std::string trimmedLine(const std::string& line);

/** Reads one console line (without its line end; blanks around it are allowed). */
ConsoleFacts readConsoleFacts(const std::string& line);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_CONSOLE_FACTS_H
