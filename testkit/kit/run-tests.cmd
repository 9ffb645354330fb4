@echo off
rem Runs every test program of this kit, one after another, and writes their results into the
rem results folder beside this file. Give program names (such as registry_tests) to run only
rem those. Exits with 1 when any test failed. The dialogs of the chooser tests show on screen:
rem leave them, the mouse and the keyboard alone until the run ends.
setlocal
cd /d "%~dp0"
kit_runner.exe %*
exit /b %ERRORLEVEL%
