/*
 * Where the demo's nodes write their files: a launch names each file by its
 * path, and nothing before the node makes the folder it lies in.
 */
#ifndef TAVREL_KINECT_DEMO_OUTPUT_FILES_H
#define TAVREL_KINECT_DEMO_OUTPUT_FILES_H

#include <string>

namespace tavrel_kinect_demo
{

/**
 * Makes the folders that the file @p path lies in, where they are missing.
 * True when they exist afterwards (also for a path without a folder, which
 * lies in the working directory); false, with @p error saying why, when a
 * folder cannot be made (a file stands in its place, no permission).
 */
bool makeParentFolders(const std::string& path, std::string& error);

}  // namespace tavrel_kinect_demo

#endif  // TAVREL_KINECT_DEMO_OUTPUT_FILES_H
