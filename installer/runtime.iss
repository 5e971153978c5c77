; The Windows runtime's setup program, built by the designer's Build Runtime
; (Windows target) with ISCC:
;   ISCC /DSourceDir=<dist>\Tornelo_Runtime_Windows /DOutputDir=<dist> /DAppVersion=<RUNTIME_VERSION> runtime.iss
; It packs the whole distribution folder and upgrades an installed runtime in
; place (same AppId). Ordinary users may change Projects, where the runtime
; keeps its project and the project's databases.
#ifndef SourceDir
  #error SourceDir must be defined (/DSourceDir=...)
#endif
#ifndef OutputDir
  #error OutputDir must be defined (/DOutputDir=...)
#endif
#ifndef AppVersion
  #error AppVersion must be defined (/DAppVersion=...)
#endif

[Setup]
AppId={{6F3C2A41-7B1E-4E0B-9C55-3D1F0A7E2B61}
AppName=Tornelo Runtime
AppVersion={#AppVersion}
AppPublisher=Tornelo
VersionInfoVersion={#AppVersion}
DefaultDirName={autopf}\Tornelo Runtime
DefaultGroupName=Tornelo Runtime
OutputDir={#OutputDir}
OutputBaseFilename=Tornelo_Runtime_Setup
Compression=lzma2
SolidCompression=yes
ArchitecturesInstallIn64BitMode=x64compatible
UsePreviousAppDir=yes

[Files]
Source: "{#SourceDir}\*"; DestDir: "{app}"; Flags: recursesubdirs createallsubdirs ignoreversion

[Dirs]
Name: "{app}\Projects"; Permissions: users-modify

[Icons]
Name: "{group}\Tornelo Runtime"; Filename: "{app}\tornelo-runtime.exe"
Name: "{autodesktop}\Tornelo Runtime"; Filename: "{app}\tornelo-runtime.exe"; Tasks: desktopicon

[Tasks]
Name: "desktopicon"; Description: "Create a desktop shortcut"; Flags: unchecked

[Run]
Filename: "{app}\tornelo-runtime.exe"; Description: "Start Tornelo Runtime"; Flags: nowait postinstall skipifsilent
