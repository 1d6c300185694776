# The speech tests run the recogniser in process (its module is what the executable loads).
target_link_libraries(test_speech PRIVATE tovrin_recogniser)
